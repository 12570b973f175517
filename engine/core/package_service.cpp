#include "engine/core/package_service.h"

PackageService* g_packageService = nullptr;
