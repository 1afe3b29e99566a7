#include "common/run_state.h"

RunState run;
