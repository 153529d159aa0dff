#include "text_services/sequential_file.h"
