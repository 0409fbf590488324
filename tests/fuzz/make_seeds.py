#!/usr/bin/env python3
"""Writes the seed corpus of plugmain_fuzzer: short call sequences that between them reach
every subsystem (fields, stabilisation and reveal, relief, debris, render scale), the
queries, extreme layer shapes and the bad frames a host can send. The byte layout is the
one plugmain_fuzzer.cpp reads; run this again after changing it."""
import os
import struct

INSTANTIATE, QUERY, SET_PARAMETER, SET_TIME, SET_BEAT, FRAME, RESIZE, DEINSTANTIATE, UNKNOWN = range(9)

# Indices into plugmain_fuzzer.cpp's tables.
VIEW_64x8, VIEW_SQUARE, VIEW_WIDE_STRIP, VIEW_BEYOND_LARGEST_TEXTURE, VIEW_TALL = 0, 7, 10, 11, 15
PARAM = {"Mix": 6, "Motion_Mode": 7, "Motion": 8, "Studio_3D": 11, "Debris": 12, "Material": 15,
         "Edge_Smooth": 16, "Inertia": 17, "Scope": 18, "Mask_Source": 19, "Render_Scale": 21}
LIVE, SMALL, DEAD_DELETED, DEAD_RESERVED, DEAD_NEVER_MADE, UNDERSIZED = 0, 3, 4, 12, 20, 5


def instantiate(slot, view):
    return bytes([INSTANTIATE, slot, view])


def set_param(slot, name, value):
    # Small index (even kind byte), then a value of kind 0: byte / 64.
    return bytes([SET_PARAMETER, slot, 2 * PARAM[name], 0, round(value * 64)])


def tick(slot, step=4):
    return bytes([SET_TIME, slot, 4, step])  # forwards by step / 240 s


def frame(slot, inputs=1, target=0, first=LIVE, second=LIVE):
    return bytes([FRAME, slot, inputs + 64 * target, first, second])


def frames(slot, n, **kw):
    return b"".join(tick(slot) + frame(slot, **kw) for _ in range(n))


def query(index_of_query, slot=3, index=0):
    # selector, index (small), element index (small), string length
    return bytes([QUERY, index_of_query, slot, 2 * index, 2, 32])


SEEDS = {
    "fields": instantiate(0, VIEW_64x8) + frames(0, 3) + bytes([DEINSTANTIATE, 0]),
    "reveal": instantiate(0, VIEW_64x8) + set_param(0, "Motion_Mode", 1) + set_param(0, "Scope", 1)
    + frames(0, 2) + frames(0, 2, first=SMALL),
    "relief_float_targets": instantiate(1, VIEW_SQUARE) + set_param(1, "Studio_3D", 1)
    + frames(1, 1, target=1) + frames(1, 1, target=2),
    "debris": instantiate(0, VIEW_64x8) + set_param(0, "Material", 1) + set_param(0, "Debris", 1)
    + frames(0, 3),
    "render_scale": instantiate(2, VIEW_64x8) + set_param(2, "Render_Scale", 3) + frames(2, 2)
    + set_param(2, "Render_Scale", 2) + frames(2, 1),
    "dead_input": instantiate(0, VIEW_64x8) + frame(0, first=DEAD_DELETED) + frame(0, first=DEAD_NEVER_MADE)
    + frame(0, first=DEAD_RESERVED) + frame(0, inputs=2, first=LIVE, second=DEAD_DELETED),
    "bad_frames": instantiate(0, VIEW_64x8) + frame(0, inputs=0) + frame(0, first=UNDERSIZED)
    + bytes([FRAME, 0, 1 + 8, 0, 0]) + bytes([FRAME, 0, 1 + 16, 0, 0]) + bytes([FRAME, 0, 1 + 32, 0, 0]),
    "shapes_and_time": instantiate(0, VIEW_TALL) + frame(0) + bytes([RESIZE, 0, VIEW_WIDE_STRIP]) + frame(0)
    + bytes([SET_TIME, 0, 0]) + frame(0) + bytes([SET_TIME, 0, 3, 30]) + frame(0)
    + bytes([SET_BEAT, 0, 1, 5]) + frame(0),  # infinite tempo, NaN phase
    "queries": b"".join(query(i, slot=3, index=i) for i in range(24)) + instantiate(0, VIEW_64x8)
    + b"".join(query(i, slot=0, index=15) for i in range(24)) + bytes([UNKNOWN, 99, 0, 0, 0, 0, 1, 2, 3, 4]),
    # 65535 x 3: wider than any GL's largest texture; the instantiation's own targets
    # must be passed over without leaving a GL error (the bytes 00 00 0b).
    "beyond_the_largest_texture": instantiate(0, VIEW_BEYOND_LARGEST_TEXTURE),
    "three_instances": instantiate(0, VIEW_64x8) + instantiate(1, VIEW_SQUARE) + instantiate(2, VIEW_64x8)
    + frame(0) + frame(1, target=1) + frame(2, target=2) + bytes([DEINSTANTIATE, 1]) + frame(2),
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
os.makedirs(here, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
    print(f"{name}: {len(data)} bytes")
