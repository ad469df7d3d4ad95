#pragma once
// The ground layer reaching up: the check must refuse this.
#include "platform/physics/High.h"
