#include "text_services/number_text.h"
