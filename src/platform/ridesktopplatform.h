#pragma once

#include "platform/riplatform.h"

// The desktop variant: the behaviour of RiPlatform as it stands.
class RiDesktopPlatform : public RiPlatform
{
    Q_OBJECT

public:
    RiDesktopPlatform();
    ~RiDesktopPlatform() override;
};
