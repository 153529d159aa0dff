#include "text_services/text_console.h"
