#include "analysis/log_tally.h"
