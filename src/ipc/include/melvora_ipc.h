#ifndef MELVORA_IPC_H
#define MELVORA_IPC_H

/*
 * Native IPC library: the Unix-socket server the proxy core connects to.
 *
 * The client opens the library by name ("melvora-ipc") and resolves the
 * functions below. A QCoreApplication must exist, and all functions must be
 * called on its main thread, which runs the Qt event loop. The library runs no
 * thread of its own: the socket is served by that event loop and frames are
 * delivered on it, from the event loop, never from inside a call into the
 * library (a sink may therefore call back into the library).
 *
 * Functions returning int answer 0 on success and -1 on failure; after a
 * failure melvora_ipc_last_error() describes it.
 *
 * Frames handed to the sink are byte arrays: byte 0 is the frame type, the
 * rest is the payload (possibly empty). The frame buffer is valid only during
 * the call.
 *
 * Security: the socket file is created owner-only (0600); a stale socket file
 * of the same user is removed first, any other file at the path is left alone
 * and the server does not start. A connecting peer is accepted only when its
 * credentials (SO_PEERCRED) show the library's own effective user id and the
 * process id given to melvora_ipc_set_core_pid; any other peer is closed and
 * reported as an Error frame. One core connection is served at a time; a newly
 * accepted core connection replaces the previous one.
 */

#include <stddef.h>

#if defined(MELVORA_IPC_BUILDING)
#define MELVORA_IPC_API __attribute__((visibility("default")))
#else
#define MELVORA_IPC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Interface hash; bindings compare it with the one they were written for. */
#define MELVORA_IPC_INTERFACE_HASH "melvora-ipc-1:frames(ready,connected,disconnected,data,error)"

/* Frame types (byte 0 of a frame). */
enum MelvoraIpcFrameType
{
    MELVORA_IPC_FRAME_READY = 0, /* the server listens; no payload */
    MELVORA_IPC_FRAME_CONNECTED = 1, /* the core connected; no payload */
    MELVORA_IPC_FRAME_DISCONNECTED = 2, /* the core's connection ended; no payload */
    MELVORA_IPC_FRAME_DATA = 3, /* one whole message from the core */
    MELVORA_IPC_FRAME_ERROR = 4 /* UTF-8 text of a server-side error */
};

/* Receives the frames of the running server, in order. */
typedef void (*MelvoraIpcFrameSink)(void *context, const unsigned char *frame, size_t length);

/* The interface hash (MELVORA_IPC_INTERFACE_HASH); static storage. */
MELVORA_IPC_API const char *melvora_ipc_interface_hash(void);

/* Prepares the library once per process; calling it again does nothing.
 * Fails without a QCoreApplication or off its main thread. Every other
 * function fails until this has succeeded. */
MELVORA_IPC_API int melvora_ipc_init_app(void);

/* Starts the server on the socket path, stopping a running one first (its sink
 * receives nothing more). Frames go to sink(context, ...): Ready once the
 * socket listens, then Connected, Data, Disconnected and Error frames. */
MELVORA_IPC_API int melvora_ipc_restart_server(const char *socket_path, MelvoraIpcFrameSink sink, void *context);

/* Stops serving: closes the core's connection and removes the socket file.
 * No frame follows. Stopping a stopped server succeeds. */
MELVORA_IPC_API int melvora_ipc_stop_server(void);

/* Sends one whole message (UTF-8 JSON) to the connected core. Fails when no
 * core is connected or the message exceeds the frame limit. A core that has
 * left more than twice the frame limit unread counts as a broken link: the
 * call fails, the connection is closed, and an Error and a Disconnected frame
 * follow from the event loop. */
MELVORA_IPC_API int melvora_ipc_send_message(const unsigned char *data, size_t length);

/* 1 while a core is connected, else 0. */
MELVORA_IPC_API int melvora_ipc_is_connected(void);

/* The process id of the core the client started; only that process may
 * connect. Call it right after starting the core. 0 accepts no process. */
MELVORA_IPC_API int melvora_ipc_set_core_pid(long long pid);

/* Text of the last failure on the calling thread; valid until the next call. */
MELVORA_IPC_API const char *melvora_ipc_last_error(void);

#ifdef __cplusplus
}
#endif

#endif
