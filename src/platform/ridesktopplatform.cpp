/*
 * Leaves construction and destruction to RiPlatform and adds no state.
 */
#include "platform/ridesktopplatform.h"

RiDesktopPlatform::RiDesktopPlatform() = default;

RiDesktopPlatform::~RiDesktopPlatform() = default;
