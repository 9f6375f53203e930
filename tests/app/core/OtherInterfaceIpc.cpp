// A native IPC library built for another interface: every function exists,
// but the interface hash differs.
#include <stddef.h>

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT const char *melvora_ipc_interface_hash(void)
{
    return "melvora-ipc-0:frames(legacy)";
}
EXPORT int melvora_ipc_init_app(void)
{
    return 0;
}
EXPORT int melvora_ipc_restart_server(const char *, void (*)(void *, const unsigned char *, size_t), void *)
{
    return 0;
}
EXPORT int melvora_ipc_stop_server(void)
{
    return 0;
}
EXPORT int melvora_ipc_send_message(const unsigned char *, size_t)
{
    return 0;
}
EXPORT int melvora_ipc_is_connected(void)
{
    return 0;
}
EXPORT int melvora_ipc_set_core_pid(long long)
{
    return 0;
}
EXPORT const char *melvora_ipc_last_error(void)
{
    return "";
}
