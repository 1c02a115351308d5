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

// True when Signature is a valid Ed25519 signature of Document by the key in PublicKeyPem (a PEM
// "PUBLIC KEY" block). Any other kind of key, a malformed key and an empty key give false.
bool VerifyUpdateSignature(const QByteArray& Document, const QByteArray& Signature, const QByteArray& PublicKeyPem);

// Reads a document whose signature has been checked. InfoFileName is the last part of the address
// it came from. False, with Error saying why, when anything is missing or malformed, a name would
// leave the program's folder, or two files would land on the same place.
bool ParseUpdateInfo(const QByteArray& Document, const QString& InfoFileName, TUpdateInfo& Info, QString& Error);

// A name that stays inside a folder by its letters alone: relative, parts separated by single
// "/", no part empty, "." or "..", no backslash and no control character.
bool IsConfinedFileName(const QString& Name);
