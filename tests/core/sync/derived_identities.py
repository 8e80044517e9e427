#!/usr/bin/env python3
"""Works out, independently of the C++ code, the identities that a merge derives in three cases, and writes them
as the expected values of DerivedIdentityTest.cpp:

    python3 tests/core/sync/derived_identities.py > tests/core/sync/DerivedIdentities.h

The inputs below are the bytes of other formats (a mark's content digest, a one-page catalog archive, a rich-text
archive); the test checks them against the C++ encoders, so that a change there shows up as an input mismatch."""

import hashlib
import struct

KEY = "a" * 64 + ":" + "b" * 64 + ":" + "c" * 64

# Content digests of the pen stroke 4d01.. at heights 0.2 (remote) and 0.4 (local) on a letter page.
UP = "653c021930463e80a2528d1afaae6bf2c2b6264205c8f6f2c527ecef84887ffa"
DOWN = "55bf45f0a343feedcd660904b54b68f7b1a004f74a5de3240b5d0979b5859580"
# One-page catalog archives of a letter page under the fixed metadata identity: ruled paper, and page 0 of the PDF.
PAPER_ARCHIVE = "544f4c564f434154010000000100000000010100000000000038400000000000003840000000000000e03f00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000002083400000000000c08840b8000000544f4c564f5044460e000000336332613937396531633364386166613038396238346532343536326439643330326338626562353431376565623537356431383063356263646439366165380100000000000000002083400000000000c088400000000001000000000000000000000000000000000000003532386364343564306332333537303964623261343163386661383266656236663062313638656537666165303332623833346561373534383863306233306238323836663438636264623962333463356333363262386636343666623961323039383531313538643131633662353063386332613365393332663165393361"
PDF_ARCHIVE = "544f4c564f43415401000000010000000000343163663637393462613432303062383339633533353331353535663066333939386466346362623031613464356362306239346533636135653233393437640000000000000000002083400000000000c08840b8000000544f4c564f5044460e000000313665373233363563626138343566363064313866623331393361666433623930613539643531393764633565363965313162663039366664303961393830380100000000000000002083400000000000c088400000000001000000000000000000000000000000000000003965616233373963653065313334386666653432633233363032306363366434666664323534656333633665393435666236303538366261653937353530663164303731353164663037323466383534353861323236323964636534313562643739383666346537306263613931613161303362393037643638366338643430"
# The rich-text archive of the text "ancestor".
ANCESTOR_TEXT = "5458525401000000010000000000000000000000000000000100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000100000008000000616e636573746f720900000048656c76657469636100000000000000000000000000003240000000000000000000000000000000000000000000000000000000000000f03f00000000000000000000000000000000"


def sha(data):
    return hashlib.sha256(data if isinstance(data, bytes) else data.encode()).hexdigest()


def ident(prefix, n):
    return "%02x%02x" % (prefix, n) + "00" * 14


def pid(n):
    return ident(0x50, n)


def mid(n):
    return ident(0x4D, n)


def sid(n):
    return ident(0x53, n)


def derived(kind, a, b):
    return sha("tolvopdf-reconciliation-v1:" + kind + ":" + KEY + ":" + a + ":" + b)[:32]


def variant(kind, source, tag, page):
    s = source + tag[:32]
    return {"application": derived("application", kind, s), "tag": s, "page": page,
            "output": derived("output", kind, s)}


def metadata(archive, story=None):
    data = bytes.fromhex(archive)
    if story:
        story_id, text, regions = story
        data += bytes.fromhex(story_id) + bytes.fromhex(text)
        for page, rect in regions:
            data += bytes.fromhex(page) + struct.pack("<4d", *rect)
    return sha(data)


def mark_conflict():
    """Both sides moved the one stroke of P1 differently since the base."""
    sets = []
    for side, digest in (("remote", UP), ("local", DOWN)):
        signature = pid(1) + digest
        member = sha("reconciliation-member:" + mid(1) + signature + ":0")[:32]
        sets.append((sha(member + signature), member, side))
    sets.sort()
    d, member, side = sets[1]
    receipt = variant("mark", mid(1), sha(d + member + ":0"), pid(1))
    return {"renamed": side, "receipts": [receipt]}


def page_fork():
    """No base; P1 is page 0 of the PDF on the remote side and ruled paper on the local side: the local side yields."""
    signature = pid(1) + metadata(PAPER_ARCHIVE)
    page = variant("page", pid(1), sha(sha(signature) + ":0"), pid(1))
    fork = page["output"]
    mark = variant("page-mark", mid(2), sha("page-family:" + fork), fork)
    return {"receipts": [page, mark]}


def rescued_story():
    """After a mass deletion, the base's story on P1 is blocked by another story there on the remote side."""
    region = (pid(1), (72.0, 72.0, 300.0, 400.0))
    meta = metadata(PDF_ARCHIVE, (sid(1), ANCESTOR_TEXT, [region]))
    d = sha("ancestor-text:" + sid(1) + meta)
    page = variant("page", pid(1), sha(d + ":0"), pid(1))
    rescued = page["output"]
    story = variant("story", sid(1), sha(rescued), rescued)
    return {"receipts": [page, story]}


def receipts_text(name, receipts):
    rows = ",\n".join('    {"%s", "%s", "%s", "%s"}' % (r["application"], r["tag"], r["page"], r["output"])
                      for r in receipts)
    return "inline const ExpectedReceipt %s[] = {\n%s};\n" % (name, rows)


def main():
    conflict, fork, rescue = mark_conflict(), page_fork(), rescued_story()
    print("#pragma once\n")
    print("// Written by derived_identities.py; do not edit.\n")
    print("// clang-format off")
    print("namespace tolvo_pdf::drawing::merge_test::expected {\n")
    print("struct ExpectedReceipt {\n  const char* application;\n  const char* tag;\n  const char* page;\n"
          "  const char* output;\n};\n")
    print('inline constexpr const char* kUp = "%s";' % UP)
    print('inline constexpr const char* kDown = "%s";' % DOWN)
    print('inline constexpr const char* kPaperArchive = "%s";' % PAPER_ARCHIVE)
    print('inline constexpr const char* kPdfArchive = "%s";' % PDF_ARCHIVE)
    print('inline constexpr const char* kAncestorText = "%s";\n' % ANCESTOR_TEXT)
    print("/// Which side's version of the stroke was renamed.")
    print('inline constexpr bool kConflictRenamesLocal = %s;' % ("true" if conflict["renamed"] == "local" else "false"))
    print(receipts_text("kMarkConflict", conflict["receipts"]))
    print(receipts_text("kPageFork", fork["receipts"]))
    print(receipts_text("kRescuedStory", rescue["receipts"]))
    print("}  // namespace tolvo_pdf::drawing::merge_test::expected")
    print("// clang-format on")


if __name__ == "__main__":
    main()
