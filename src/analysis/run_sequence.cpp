#include "analysis/run_sequence.h"
