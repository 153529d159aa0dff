#include "host/file_system.h"
