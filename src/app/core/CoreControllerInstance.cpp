/*
 * Builds one controller on first use, with one service filling both roles.
 */
#include "core/CoreController.h"

#include "core/CoreService.h"

CoreController &CoreController::instance()
{
    static CoreController controller(CoreService::instance(), CoreService::instance());
    return controller;
}
