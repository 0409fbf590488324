// ROVU_Hatch ("Qeli Dariv"): the picture redrawn as a tinted pen-and-ink hatch drawing.
#pragma once

#include "fx/fx_base.h"

class ROVU_Hatch : public FXBase {
public:
    ROVU_Hatch();
    ~ROVU_Hatch() override = default;
};
