#include "analysis/screen_report.h"
