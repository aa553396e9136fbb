// Our declarations of the Direct3D 9 user-mode driver interface.
#pragma once

#include "ddi/adapter.hpp"
#include "ddi/device_args.hpp"
#include "ddi/device_funcs.hpp"
#include "ddi/interface_version.hpp"
#include "ddi/types.hpp"
