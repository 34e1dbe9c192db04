#pragma once

// The whole protocol library in one include.
#include "booking.h"
#include "cipher.h"
#include "codepage.h"
#include "frame.h"
#include "listreply.h"
#include "receiver.h"
#include "records.h"
#include "switchbody.h"
