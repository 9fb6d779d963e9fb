// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The adding run's interface in one include: number texts (NumberScan.h), line
// records (LineRecord.h) and the run itself (SumRun.h).

#include "summing/LineRecord.h"
#include "summing/NumberScan.h"
#include "summing/SumRun.h"
