#pragma once

// The registry's export text format, in which the registry store keeps its files:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\SOFTWARE\QUELLMARK\TVPRO\TELLVANE\SETUP]
//   "BAUD"="9600"
//   "Count"=dword:0000001f
//   "Path"=hex(2):25,00,54,00,4d,00,50,00,25,00,00,00
//   @="default value"
//
// Written as UTF-8; read also as UTF-16LE with a byte-order mark (what the registry editor
// exports) and in the older "REGEDIT4" form, whose text values are 8-bit characters.

#include "platform/registry/RegistryTree.h"

#include <QByteArray>
#include <QString>

// Fills Top with the file's keys; the root keys ("HKEY_CURRENT_USER") are Top's children.
// Returns false, with the reason in Error, when the text does not parse, including a file
// that ends in the middle of a value line. An empty file parses as an empty tree.
bool ParseRegistryText(const QByteArray& Bytes, TRegistryKeyNode& Top, QString& Error);

// The text of every key below Top, parents before their children, in the order they were added.
QByteArray FormatRegistryText(const TRegistryKeyNode& Top);
