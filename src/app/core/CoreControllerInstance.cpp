#include "core/CoreController.h"

#if __has_include("core/CoreService.h")
#include "core/CoreService.h"

CoreController &CoreController::instance()
{
    static CoreController controller(CoreService::instance(), CoreService::instance());
    return controller;
}
#endif
