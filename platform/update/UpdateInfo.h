#pragma once

// The update information file and its signature.
//
// The file is a JSON document in UTF-8 that the maker signs as it stands (tools/qms_publish_update.py):
//
//   {
//     "format": 1,
//     "infoFile": "TVPRO_MB.INF",
//     "version": "2.0.7.0",
//     "whatsNew": "Lines of text, separated by \n",
//     "files": [
//       { "name": "QMTVPRO_MB", "url": "2.0.7.0/QMTVPRO_MB", "size": 1234567,
//         "sha256": "<64 hexadecimal digits>", "executable": true }
//     ]
//   }
//
// "infoFile" is the last part of the address the document is published at, so that a document
// signed for another program of the same maker cannot stand in for ours. "name" is the file's
// place in the program's folder, "/" between folders; "url" is its address, relative to the
// information file's (an absolute address must be https as well). The signature is a detached
// Ed25519 signature of the document's bytes, 64 raw bytes, published at the document's address
// with ".sig" appended.

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVersionNumber>

struct TUpdateFile
{
    QString Name;
    QString Url;
    qint64 Size = 0;
    QByteArray Sha256; // the 32 bytes of the digest
    bool Executable = false;
};

struct TUpdateInfo
{
    QVersionNumber Version;
    QString WhatsNew;
    QList<TUpdateFile> Files;
};

// The information file is small; anything beyond this is not one. The install's journal, which
// lists what the file lists, takes its limit from this one (UpdateJournal.cpp).
constexpr qint64 MaxUpdateInfoSize = 1 << 20;

// True when Signature is a valid Ed25519 signature of Document by the key in PublicKeyPem (a PEM
// "PUBLIC KEY" block). Any other kind of key, a malformed key and an empty key give false.
bool VerifyUpdateSignature(const QByteArray& Document, const QByteArray& Signature, const QByteArray& PublicKeyPem);

// Reads a document whose signature has been checked. InfoFileName is the last part of the address
// it came from. False, with Error saying why, when anything is missing or malformed, a name would
// leave the program's folder, or two files would land on the same place.
bool ParseUpdateInfo(const QByteArray& Document, const QString& InfoFileName, TUpdateInfo& Info, QString& Error);

// What is wrong with the name of an update's file, as the end of a sentence that starts with the
// name; empty for a name that stays inside a folder by its letters alone and is stored as it
// stands: relative, parts separated by single "/", no part empty, "." or "..", no backslash, no
// control character (C0, DEL or C1) and no half of a surrogate pair (two such names would become
// one name on disk), and not beginning with ".update-", which names the update's own staging
// folders in the program's folder. The publishing script (tools/qms_publish_update.py) applies
// the same rules.
QString FileNameFault(const QString& Name);
bool IsConfinedFileName(const QString& Name);

// The version an information file gives: numbers of 1 to 10 ASCII digits (0 to 9), each at most
// 2147483647, separated by single dots, nothing before or after. Null when Text is not such a
// version. The publishing script applies the same rule.
QVersionNumber UpdateVersion(const QString& Text);

// A file's size as the update's files give it, a JSON number: a whole number from 0 to 2^53, the
// largest that a JSON number keeps exactly. False, with Size as it was, for anything else; the
// number is checked before it becomes an integer.
bool SizeFromJson(const QJsonValue& Value, qint64& Size);
