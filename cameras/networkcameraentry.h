#pragma once
// One saved network camera and the stored camera list: NrOfCams and Cam0,
// Cam1, ... in the camera settings store (platform::SettingsStore::Cameras),
// ten fields joined by ";". The password field holds "enc1:" + Base64(iv,
// AES-128-CTR ciphertext, HMAC-SHA-256 tag) under a random per-user key file
// beside the settings (0600, written whole; an unreadable one is shown as an
// error). A plain password of an older list still loads and the list is
// rewritten at once, so the plain text leaves the store. GUI thread only.

#include <QList>
#include <QString>

struct NetworkCameraEntry
{
    QString Name;
    QString Address;
    QString Username;
    QString Password;
    QString Manufacturer;
    QString Model;
    QString FirmwareVersion;
    QString SerialNumber;
    QString HardwareId;
    bool Flag = false;

    bool operator==(const NetworkCameraEntry &o) const;
};

namespace CameraListStore {

// Reads the stored list; entries that are empty or do not split into ten
// fields are skipped. *hadPlainPassword (optional) tells that an entry still
// held its password in plain text. A password that cannot be read loads
// empty, and *error (optional) then says why for the user (the key file is
// empty, unreadable or no key; or which cameras' passwords are damaged); it
// is cleared when everything was read.
QList<NetworkCameraEntry> load(bool *hadPlainPassword = nullptr, QString *error = nullptr);
// Writes the whole list and flushes it. False, with the reason for the user
// in *error and the stored list left as it was, when a password cannot be
// protected or the key of the stored passwords cannot be read: a password is
// never stored empty in silence.
bool save(const QList<NetworkCameraEntry> &list, QString *error = nullptr);

// The stored text of one entry and back (password field protected).
// encodeEntry gives an empty text when the password cannot be protected.
QString encodeEntry(const NetworkCameraEntry &e, QString *error = nullptr);
// *passwordRead is false when a protected password could not be read (it is
// then empty); *keyError says so when the key was the cause.
bool decodeEntry(const QString &text, NetworkCameraEntry *e, bool *plainPassword = nullptr,
                 bool *passwordRead = nullptr, QString *keyError = nullptr);

// Password protection with the per-user key; an empty password stays empty.
// protect() gives an empty text, and the reason in *error, when no key can be
// had (the password is then not stored at all rather than stored in the
// clear).
QString protect(const QString &password, QString *error = nullptr);
// The password of a protected text; a text without the "enc1:" prefix is a
// plain password from an older version. *ok is false when the text is
// damaged or was made with another key, or the key cannot be had (*error).
QString unprotect(const QString &stored, bool *ok = nullptr, QString *error = nullptr);

// The address to connect to: the address itself without credentials, else
// user and password put in after "://", percent-encoded so that "@", ":",
// "/", "#" or "%" in them cannot move the host part. Empty when the address
// has no "://" or more than one.
QString connectUrl(const NetworkCameraEntry &e);

// The URL with any password replaced by "***", for diagnostics.
QString redactedUrl(const QString &url);

} // namespace CameraListStore
