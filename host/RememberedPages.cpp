/*
 * Keeps a page number for each document and a recency list in one INI file, through a single
 * QSettings object. `remember` updates both together, and the list alone decides which page
 * entries are dropped, so a page stored without its identity listed would never be trimmed.
 */
#include "host/RememberedPages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace tolvo_pdf::host {

namespace {

constexpr char kPagesGroup[] = "LastPage";
// Document identities, the one left most recently first.
constexpr char kRecentKey[] = "Recent";

QString settingsFile() {
  QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative value counts as unset, as the XDG rules ask; otherwise the file's place would
  // depend on the working directory.
  if (home.isEmpty() || QDir::isRelativePath(home)) home = QDir::homePath() + QStringLiteral("/.config");
  return home + QStringLiteral("/app.tolvo.pdf/window.ini");
}

// The folder holds what the person read: only they may look into it.
QString privateFile(const QString& file) {
  const QString folder = QFileInfo(file).absolutePath();
  if (!QDir(folder).exists() && QDir().mkpath(folder)) {
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  return file;
}

QString key(const std::string& document) {
  return QStringLiteral("%1/%2").arg(QLatin1String(kPagesGroup), QString::fromStdString(document));
}

}  // namespace

RememberedPages::RememberedPages() : settings_(privateFile(settingsFile()), QSettings::IniFormat) {}

std::int64_t RememberedPages::page(const std::string& document) const {
  bool number = false;
  const qlonglong page = settings_.value(key(document)).toLongLong(&number);
  // A missing entry, text that is no number, and 0 or less all give page 1.
  return number && page >= 1 ? page : 1;
}

void RememberedPages::remember(const std::string& document, std::int64_t page) {
  if (document.empty() || page < 1) return;
  const QString identity = QString::fromStdString(document);
  QStringList recent = settings_.value(QLatin1String(kRecentKey)).toStringList();
  if (!recent.isEmpty() && recent.front() == identity && settings_.value(key(document)).toLongLong() == page) return;
  settings_.setValue(key(document), static_cast<qlonglong>(page));
  // Taken out first so that the identity is listed once: a second copy at the tail would, when
  // trimmed, delete the page just stored.
  recent.removeAll(identity);
  recent.prepend(identity);
  while (recent.size() > kRemembered) {
    settings_.remove(key(recent.takeLast().toStdString()));
  }
  settings_.setValue(QLatin1String(kRecentKey), recent);
}

}  // namespace tolvo_pdf::host
