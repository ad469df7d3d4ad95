#pragma once
#include "platform/core/Low.h"
