# Sourced by the scripts that run GL: Mesa's software rasteriser, without a shader cache
# (results must not depend on what an earlier run left behind), on this machine's 2 cores.
export LIBGL_ALWAYS_SOFTWARE=1
export MESA_SHADER_CACHE_DISABLE=true
export LP_NUM_THREADS=2
