#!/usr/bin/python3
"""Publishes an update of the console for the update server.

Writes the update information file for a folder of files, signs it with the maker's Ed25519
private key and lays out everything that goes on the server:

    tools/qms_publish_update.py --key maker-private.pem --version 2.0.7.0 \\
        --whats-new notes.txt SOURCE OUTPUT

The version is numbers of 1 to 10 digits 0-9, each at most 2147483647, separated by single dots
(the console reads no other). SOURCE holds the files of the update as they belong in the
program's folder (subfolders are kept; no name may begin with ".update-", which the console
keeps for its own update folders). OUTPUT then holds:

    TVPRO_MB.INF        the information file (JSON, UTF-8)
    TVPRO_MB.INF.sig    its detached Ed25519 signature (64 bytes)
    2.0.7.0/...         copies of the files, which the information file points at

Copy the content of OUTPUT to the folder /update/QM/TVPRO/ of the update server, the files of
the version folder first and the information file and its signature last.

Needs Debian's python3-cryptography.
"""

import argparse
import getpass
import hashlib
import json
import os
import re
import shutil
import stat
import sys
import tempfile
import unicodedata
import urllib.parse

try:
    from cryptography.hazmat.primitives import serialization
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
except ImportError:
    sys.exit("qms_publish_update: needs the Python module cryptography (Debian package python3-cryptography)")

INFO_FORMAT = 1


def fail(message):
    sys.exit("qms_publish_update: " + message)


def load_private_key(path):
    with open(path, "rb") as handle:
        pem = handle.read()
    try:
        key = serialization.load_pem_private_key(pem, password=None)
    except TypeError:  # the key is protected by a passphrase
        passphrase = getpass.getpass("Passphrase of %s: " % path).encode()
        key = serialization.load_pem_private_key(pem, password=passphrase)
    if not isinstance(key, Ed25519PrivateKey):
        fail("%s is not an Ed25519 private key" % path)
    return key


# The console's rules for names and versions (platform/update/UpdateInfo.cpp); the tests check
# both against one table (tests/update/data/UpdateNames.json).

def name_fault(name):
    """What is wrong with the name of an update's file, or None when the console accepts it."""
    if name == "":
        return "is empty"
    if name.startswith("/"):
        return "leads outside the program's folder"
    if "\\" in name:
        return "holds a backslash"
    if any(unicodedata.category(c) == "Cc" for c in name):
        return "holds a control character"
    # A name read from a folder holds these for bytes that are not UTF-8.
    if any(unicodedata.category(c) == "Cs" for c in name):
        return "is not UTF-8 (it holds half of a surrogate pair)"
    if any(part in ("", ".", "..") for part in name.split("/")):
        return "leads outside the program's folder"
    # Every start of the console clears away what begins so in its folder, taking it for the
    # staging folder of an update: a file of the update put there would be gone at the next start.
    if name.startswith(STAGING_PREFIX):
        return "begins with \"%s\", which the console keeps for its own update folders" % STAGING_PREFIX
    return None


STAGING_PREFIX = ".update-"
LARGEST_VERSION_PART = 2147483647
# [0-9] and not \d, which takes the digits of every script. At most ten digits a part, so that no
# part is ever too long for int().
VERSION_PATTERN = re.compile(r"[0-9]{1,10}(\.[0-9]{1,10})*")
VERSION_RULE = "numbers of 1 to 10 digits 0-9, each at most 2147483647, separated by single dots"


def valid_version(version):
    """Numbers of 1 to 10 ASCII digits, each at most 2147483647, separated by single dots."""
    return (VERSION_PATTERN.fullmatch(version) is not None
            and all(int(part) <= LARGEST_VERSION_PART for part in version.split(".")))


def update_files(source):
    """The regular files below SOURCE, by their name relative to it, in a stable order."""
    files = []
    for folder, subfolders, names in os.walk(source, followlinks=False):
        subfolders.sort()
        for entry in subfolders:
            if os.path.islink(os.path.join(folder, entry)):
                fail("%s is a symbolic link; only plain files and folders can be published"
                     % os.path.join(folder, entry))
        for entry in sorted(names):
            path = os.path.join(folder, entry)
            mode = os.lstat(path).st_mode
            if not stat.S_ISREG(mode):
                fail("%s is not a plain file" % path)
            name = os.path.relpath(path, source).replace(os.sep, "/")
            fault = name_fault(name)
            if fault is not None:
                fail("the file name %s %s" % (ascii(name), fault))
            files.append((name, path, bool(mode & 0o111)))
    if not files:
        fail("%s holds no files" % source)
    return files


def describe(name, path, executable, files_url):
    digest = hashlib.sha256()
    with open(path, "rb") as handle:
        for block in iter(lambda: handle.read(1 << 20), b""):
            digest.update(block)
    return {
        "name": name,
        "url": files_url + urllib.parse.quote(name, safe="/"),
        "size": os.path.getsize(path),
        "sha256": digest.hexdigest(),
        "executable": executable,
    }


def write_atomically(path, data):
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".publish-")
    with os.fdopen(handle, "wb") as out:
        out.write(data)
    os.chmod(temporary, 0o644)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--key", required=True, help="PEM file of the maker's Ed25519 private key")
    parser.add_argument("--version", required=True, help="version of the update, such as 2.0.7.0: " + VERSION_RULE)
    parser.add_argument("--whats-new", required=True, help="UTF-8 text file describing the update")
    parser.add_argument("--info-name", default="TVPRO_MB.INF", help="name of the information file")
    parser.add_argument("--files-url", help="address of the files relative to the information file; the "
                                            "files are then not copied to OUTPUT (default: the version "
                                            "followed by /, with the files copied there)")
    parser.add_argument("source", help="folder with the files of the update")
    parser.add_argument("output", help="folder that receives what goes on the server")
    args = parser.parse_args()

    if not valid_version(args.version):
        fail("the version must be %s, such as 2.0.7.0" % VERSION_RULE)
    if name_fault(args.info_name) is not None or "/" in args.info_name:
        fail("the information file's name must be a plain file name")
    files_url = args.files_url if args.files_url is not None else args.version + "/"
    key = load_private_key(args.key)
    with open(args.whats_new, encoding="utf-8") as handle:
        whats_new = handle.read().replace("\r\n", "\n").rstrip("\n")

    files = update_files(args.source)
    document = {
        "format": INFO_FORMAT,
        "infoFile": args.info_name,
        "version": args.version,
        "whatsNew": whats_new,
        "files": [describe(name, path, executable, files_url) for name, path, executable in files],
    }
    info = (json.dumps(document, ensure_ascii=False, indent=2) + "\n").encode("utf-8")
    signature = key.sign(info)
    key.public_key().verify(signature, info)

    os.makedirs(args.output, exist_ok=True)
    if args.files_url is None:
        version_folder = os.path.join(args.output, args.version)
        if os.path.exists(version_folder):
            fail("%s exists already; a published version is never changed" % version_folder)
        for name, path, _ in files:
            target = os.path.join(version_folder, *name.split("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(path, target)
    info_path = os.path.join(args.output, args.info_name)
    write_atomically(info_path, info)
    write_atomically(info_path + ".sig", signature)
    print("%s: version %s, %d files" % (info_path, args.version, len(files)))


if __name__ == "__main__":
    main()
