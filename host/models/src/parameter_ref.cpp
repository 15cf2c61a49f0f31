#include "quorl/parameter_ref.h"
