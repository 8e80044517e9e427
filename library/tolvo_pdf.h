/* The C entry point of libtolvo_pdf.so: the only symbols that a host resolves. The host loads the library, creates
 * an engine (the library's side of the channels), registers the plug-in, and from then on talks to it in messages
 * encoded with the standard message codec, by channel name.
 *
 * Threads: every function is called on the main thread, the one that runs the Qt application object, which must
 * exist before `tolvo_engine_create`. Every callback runs on that thread too.
 * Errors: functions that can fail return 0 on success and -1 (or null) on failure; `tolvo_pdf_last_error` then
 * tells why. No exception leaves the library through these functions.
 * Byte buffers handed to the library are copied before the call returns; buffers handed to a callback are valid
 * only during that callback. */
#ifndef TOLVO_PDF_H
#define TOLVO_PDF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TOLVO_PDF_ABI_VERSION 1u

typedef struct tolvo_engine tolvo_engine;

/* What the host tells the library about itself. Strings are UTF-8; null counts as empty. */
typedef struct tolvo_host_info {
  const char* bundle_identifier;
  const char* microphone_usage_description; /* empty: the host declares no use of the microphone */
  const char* data_directory;               /* the application's data directory */
  void* host_view;                          /* the host's own QWidget, or null; it outlives the engine */
} tolvo_host_info;

/* A message from the library to the host. The host answers every token exactly once, with `tolvo_engine_reply`,
 * now or later. */
typedef void (*tolvo_host_message_fn)(void* host_context, const char* channel, const uint8_t* message, size_t size,
                                      uint64_t token);

/* The reply to a message of the host; a size of 0 means "not implemented". Called at most once. */
typedef void (*tolvo_reply_fn)(void* reply_context, const uint8_t* reply, size_t size);

/* TOLVO_PDF_ABI_VERSION of the library; a host checks it before anything else. */
uint32_t tolvo_pdf_abi_version(void);

/* The reason for the last failure on the calling thread; never null. */
const char* tolvo_pdf_last_error(void);

/* Creates the library's side of the channels. `on_message` receives the library's messages to the host. */
tolvo_engine* tolvo_engine_create(const tolvo_host_info* host, tolvo_host_message_fn on_message, void* host_context);

/* Registers every channel and view factory of the plug-in. Once per engine. */
int tolvo_engine_register(tolvo_engine* engine);

/* Sends an encoded message to the library's handler of `channel`. It is handled from the main queue, in the order
 * sent; `reply` (may be null) then runs once on the main thread, unless the engine is destroyed first. */
int tolvo_engine_send(tolvo_engine* engine, const char* channel, const uint8_t* message, size_t size,
                      tolvo_reply_fn reply, void* reply_context);

/* The host's answer to the library's message `token`; a size of 0 means "not implemented". */
int tolvo_engine_reply(tolvo_engine* engine, uint64_t token, const uint8_t* reply, size_t size);

/* Asks the factory of `view_type` for the view `view_id`, with encoded creation arguments (size 0: none). Returns
 * the view's QWidget, which has no parent; the host may show it or place it in a window of its own, and must give
 * it back with `tolvo_engine_dispose_view` before it destroys that window. Null on failure. */
void* tolvo_engine_create_view(tolvo_engine* engine, const char* view_type, int64_t view_id, const uint8_t* arguments,
                               size_t size);

/* Hides the view, takes it out of any parent, and lets the library release it. Its unsaved changes are saved in
 * the background; `tolvo_engine_destroy` waits for that save. */
int tolvo_engine_dispose_view(tolvo_engine* engine, int64_t view_id);

/* Ends all traffic at once (no callback reaches the host from then on), disposes the remaining views and releases
 * everything the registration made. Before it returns, every save that an editor started or still owed is
 * finished, so that nothing answered before is lost; a save that cannot finish within ten seconds (a keyring
 * that never answers, a hung disk) is logged and left, and the notes on disk are as the last finished save left
 * them. Null is ignored. */
void tolvo_engine_destroy(tolvo_engine* engine);

#ifdef __cplusplus
}
#endif

#endif
