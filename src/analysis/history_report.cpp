#include "analysis/history_report.h"
