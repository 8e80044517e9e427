#include "platform/services/keys/SecretServiceKeychain.h"

#include <fcntl.h>
#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "core/base/File.h"
#include "platform/services/keys/TPKeyOperation.h"

// The GObject type macros below expand to C-style casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace {

// A Secret Service proxy whose prompts fail at once: no call made through it can ever show a dialog.
struct TolvoRefusingService {
  SecretService parent;
};
struct TolvoRefusingServiceClass {
  SecretServiceClass parent_class;
};

G_DEFINE_TYPE(TolvoRefusingService, tolvo_refusing_service, SECRET_TYPE_SERVICE)

GVariant* refusePromptSync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*, GError** error) {
  g_set_error_literal(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "Prompts are not allowed");
  return nullptr;
}

void refusePromptAsync(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable* cancellable,
                       GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(self, cancellable, callback, data);
  g_task_return_new_error(task, SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "Prompts are not allowed");
  g_object_unref(task);
}

GVariant* refusePromptFinish(SecretService*, GAsyncResult* result, GError** error) {
  g_task_propagate_pointer(G_TASK(result), error);
  return nullptr;
}

void tolvo_refusing_service_class_init(TolvoRefusingServiceClass* type) {
  SecretServiceClass* service = SECRET_SERVICE_CLASS(type);
  service->prompt_sync = refusePromptSync;
  service->prompt_async = refusePromptAsync;
  service->prompt_finish = refusePromptFinish;
}

void tolvo_refusing_service_init(TolvoRefusingService*) {}

}  // namespace

namespace tolvo_pdf::macos {
namespace {

namespace status = keychain_status;

constexpr const char* kSecretsBusName = "org.freedesktop.secrets";

// The schema of the key items. It is stored with every item, so it never changes.
const SecretSchema* keySchema() {
  static const SecretSchema schema = {
      "tolvopdf.desktop.key.v1",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

template <class T>
struct Unref {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using Ref = std::unique_ptr<T, Unref<T>>;

struct ErrorHolder {
  GError* error = nullptr;
  ErrorHolder() = default;
  ErrorHolder(const ErrorHolder&) = delete;
  ErrorHolder& operator=(const ErrorHolder&) = delete;
  ~ErrorHolder() { g_clear_error(&error); }
  GError** out() {
    g_clear_error(&error);
    return &error;
  }
};

// A locked keyring shows itself as a refused prompt or a locked object; everything else means the service could
// not be used.
OSStatus statusOf(const GError* error) {
  if (error != nullptr && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
    return status::interactionNotAllowed;
  return status::notAvailable;
}

// Cancels a call when its deadline passes. libsecret's synchronous calls run a private main loop, so the
// deadline is watched from a thread of its own.
class DeadlineCancellable {
 public:
  explicit DeadlineCancellable(Deadline deadline) : cancellable_(g_cancellable_new()) {
    watcher_ = std::thread([this, deadline] {
      std::unique_lock lock(mutex_);
      if (!ended_.wait_until(lock, deadline, [this] { return done_; })) g_cancellable_cancel(cancellable_);
    });
  }
  ~DeadlineCancellable() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    watcher_.join();
    g_object_unref(cancellable_);
  }
  DeadlineCancellable(const DeadlineCancellable&) = delete;
  DeadlineCancellable& operator=(const DeadlineCancellable&) = delete;

  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread watcher_;
};

struct Attributes {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  explicit Attributes(const KeychainItem& item) {
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(item.service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(item.account.c_str()));
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  ~Attributes() { g_hash_table_unref(table); }
};

// Of several items for one account (written by another program, or before writers were serialised), every
// process must pick the same one: the oldest, then the first by object path.
SecretItem* canonicalItem(GList* items) {
  SecretItem* best = nullptr;
  for (GList* link = items; link != nullptr; link = link->next) {
    auto* item = static_cast<SecretItem*>(link->data);
    if (best == nullptr) {
      best = item;
      continue;
    }
    guint64 created = secret_item_get_created(item);
    guint64 bestCreated = secret_item_get_created(best);
    if (created < bestCreated ||
        (created == bestCreated && g_strcmp0(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)),
                                             g_dbus_proxy_get_object_path(G_DBUS_PROXY(best))) < 0))
      best = item;
  }
  return best;
}

class FileWriteLock final : public Keychain::WriteLock {
 public:
  explicit FileWriteLock(file::Fd fd) : fd_(std::move(fd)) {}

 private:
  file::Fd fd_;  // closing the descriptor releases the lock
};

}  // namespace

struct SecretServiceKeychain::Connection {
  Ref<SecretService> service;
  std::string owner;  // the unique bus name of the daemon that the service was opened on

  static OSStatus ensure(std::unique_ptr<Connection>& connection, GCancellable* cancellable);
};

SecretServiceKeychain::SecretServiceKeychain(std::string lockPath) : lockPath_(std::move(lockPath)) {}
SecretServiceKeychain::~SecretServiceKeychain() = default;

std::string SecretServiceKeychain::defaultLockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/tolvopdf-keychain.lock";
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/tolvopdf-keychain.lock";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.cache/tolvopdf-keychain.lock";
}

namespace {

// The current owner of the service's bus name, asked without starting a daemon: a keyring that is not running
// is reported as not available, never started here (a daemon started this way could only prompt).
std::optional<std::string> serviceOwner(GCancellable* cancellable) {
  ErrorHolder error;
  Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, error.out()));
  if (!bus) return std::nullopt;
  GVariant* reply =
      g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetNameOwner", g_variant_new("(s)", kSecretsBusName), G_VARIANT_TYPE("(s)"),
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable, error.out());
  if (reply == nullptr) return std::nullopt;
  const char* name = nullptr;
  g_variant_get(reply, "(&s)", &name);
  std::string owner(name);
  g_variant_unref(reply);
  return owner;
}

}  // namespace

// Reopens the service when its daemon is not the one the kept connection talks to (it restarted).
OSStatus SecretServiceKeychain::Connection::ensure(std::unique_ptr<Connection>& connection, GCancellable* cancellable) {
  auto owner = serviceOwner(cancellable);
  if (!owner) {
    connection.reset();
    return status::notAvailable;
  }
  if (connection && connection->owner == *owner) return status::success;
  connection.reset();
  ErrorHolder error;
  Ref<SecretService> service(reinterpret_cast<SecretService*>(secret_service_open_sync(
      tolvo_refusing_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable, error.out())));
  if (!service) return statusOf(error.error);
  connection = std::make_unique<Connection>();
  connection->service = std::move(service);
  connection->owner = *owner;
  return status::success;
}

namespace {

// The default collection's state decides what an empty search means.
OSStatus defaultCollection(SecretService* service, GCancellable* cancellable, Ref<SecretCollection>& out) {
  ErrorHolder error;
  out.reset(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable,
                                             error.out()));
  if (error.error != nullptr) return statusOf(error.error);
  if (!out) return status::noDefaultKeychain;
  if (secret_collection_get_locked(out.get())) return status::interactionNotAllowed;
  return status::success;
}

}  // namespace

Keychain::Lookup SecretServiceKeychain::find(const KeychainItem& item, Deadline deadline) {
  std::lock_guard guard(mutex_);
  DeadlineCancellable cancellable(deadline);
  Lookup lookup;
  if ((lookup.status = Connection::ensure(connection_, cancellable.get())) != status::success) return lookup;
  SecretService* service = connection_->service.get();

  Attributes attributes(item);
  ErrorHolder error;
  // Every collection, secrets loaded where already unlocked; never SECRET_SEARCH_UNLOCK, which would prompt.
  GList* items = secret_service_search_sync(
      service, keySchema(), attributes.table,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), cancellable.get(), error.out());
  if (error.error != nullptr) {
    connection_.reset();
    lookup.status = statusOf(error.error);
    return lookup;
  }
  if (items == nullptr) {
    Ref<SecretCollection> collection;
    OSStatus state = defaultCollection(service, cancellable.get(), collection);
    lookup.status = state == status::success ? status::itemNotFound : state;
    return lookup;
  }
  SecretItem* chosen = canonicalItem(items);
  if (secret_item_get_locked(chosen)) {
    lookup.status = status::interactionNotAllowed;
  } else if (SecretValue* value = secret_item_get_secret(chosen)) {
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    lookup.data.emplace(ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes), length));
    lookup.status = status::success;
    secret_value_unref(value);
  } else {
    lookup.status = status::decode;
  }
  g_list_free_full(items, g_object_unref);
  return lookup;
}

OSStatus SecretServiceKeychain::add(const KeychainItem& item, ByteSpan data, Deadline deadline) {
  std::lock_guard guard(mutex_);
  DeadlineCancellable cancellable(deadline);
  if (OSStatus state = Connection::ensure(connection_, cancellable.get()); state != status::success) return state;
  SecretService* service = connection_->service.get();

  Ref<SecretCollection> collection;
  if (OSStatus state = defaultCollection(service, cancellable.get(), collection); state != status::success)
    return state;
  Attributes attributes(item);
  SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()),
                                        "application/octet-stream");
  std::string label = "Tolvo PDF key (" + item.account + ")";
  ErrorHolder error;
  // CREATE_NONE: an existing item is never replaced; replacing a key would make every sealed note unreadable.
  Ref<SecretItem> created(secret_item_create_sync(collection.get(), keySchema(), attributes.table, label.c_str(), value,
                                                  SECRET_ITEM_CREATE_NONE, cancellable.get(), error.out()));
  secret_value_unref(value);
  if (!created) {
    connection_.reset();
    return statusOf(error.error);
  }
  return status::success;
}

Result<std::unique_ptr<Keychain::WriteLock>> SecretServiceKeychain::lockWriters(Deadline deadline) {
  file::Fd fd(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!fd) return posixError(errno);
  // flock cannot wait with a deadline, so the lock is polled; writers are rare and hold it briefly.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    file::Errno error = 0;
    switch (file::tryLockExclusive(fd.get(), &error)) {
      case file::LockResult::acquired: return std::unique_ptr<WriteLock>(new FileWriteLock(std::move(fd)));
      case file::LockResult::failed: return posixError(error);
      case file::LockResult::busy: break;
    }
    if (std::chrono::steady_clock::now() + pause >= deadline)
      return TPKeyOperation::failure(TPKeyOperation::Failure::timedOut);
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(16));
  }
}

}  // namespace tolvo_pdf::macos
