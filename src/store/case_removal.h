// The removal of a delivered case is part of the store's one removal path.
#pragma once

#include "store/store_removal.h"
