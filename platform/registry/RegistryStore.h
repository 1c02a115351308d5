#pragma once

// One root key of the registry, kept in a file of its own that users and other tools can read:
// $XDG_CONFIG_HOME/quellmark/registry/HKEY_CURRENT_USER.reg (and HKEY_LOCAL_MACHINE.reg), in the
// registry's export text format, mode 0600 (the proxy password lives there as plain text).
//
// Several running instances share the file. Reads see the file as it is on disk now. Every
// change is made under an advisory lock on a lock file beside it, applied on top of the file
// as it is at that moment, and the file is replaced atomically (temporary file, fsync, rename).
// A file that does not parse reads as empty, and is kept aside under a new name before the
// first change replaces it.

#include "platform/registry/RegistryTree.h"

#include <QString>
#include <functional>
#include <stdexcept>
#include <sys/types.h>

class ERegistryError : public std::runtime_error
{
public:
    explicit ERegistryError(const QString& Message) : std::runtime_error(Message.toStdString()) {}
};

class TRegistryStore
{
public:
    // RootName is "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE"; the folder is taken now.
    explicit TRegistryStore(const QString& RootName);

    const QString& FilePath() const { return m_filePath; }

    // The root key as the file holds it now; empty when the file is missing, unreadable or
    // broken. Valid until the next call on this store.
    const TRegistryKeyNode& RootKey();

    // Applies Change to the root key of the current file and writes the file when Change
    // returns true. Raises ERegistryError when the file cannot be read or written; the file
    // on disk is then unchanged.
    void Modify(const std::function<bool(TRegistryKeyNode& Root)>& Change);

private:
    struct TFileIdentity
    {
        bool Exists = false;
        dev_t Device = 0;
        ino_t Inode = 0;
        off_t Size = 0;
        qint64 ModifiedNs = 0;
        bool operator==(const TFileIdentity&) const = default;
    };

    enum TLoadResult
    {
        LoadedFile,
        BrokenFile,
        UnreadableFile
    };

    TFileIdentity CurrentIdentity() const;
    void Refresh();
    TLoadResult Load(TRegistryKeyNode& Top, TFileIdentity& Identity) const;
    void KeepBrokenFileAside() const;
    void WriteFile(const TRegistryKeyNode& Top) const;
    TRegistryKeyNode& RootOf(TRegistryKeyNode& Top) const;

    QString m_rootName;
    QString m_folder;
    QString m_filePath;
    // What the file held when last seen; re-read when the file's identity changes.
    TRegistryKeyNode m_top;
    TFileIdentity m_identity;
    bool m_cacheValid = false;
};
