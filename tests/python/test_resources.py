"""pictfilter.resources: the PICT resources of containers, built here byte by
byte (the MacBinary CRC by binascii, not by the library's own code)."""

import binascii
import struct

import pytest

import pictfilter

PREFIX = 512


def fork(resources):
    """A resource fork of (type, id, name, data) tuples, types in the order
    they first appear."""
    data, at = b"", []
    for _, _, _, body in resources:
        at.append(len(data))
        data += struct.pack(">I", len(body)) + body
    types = list(dict.fromkeys(r[0] for r in resources))
    type_list = struct.pack(">H", len(types) - 1)
    refs, names = b"", b""
    ref_at = 2 + 8 * len(types)
    for t in types:
        count = sum(1 for r in resources if r[0] == t)
        type_list += t + struct.pack(">HH", count - 1, ref_at)
        ref_at += 12 * count
    for t in types:
        for (rt, rid, name, _), offset in zip(resources, at):
            if rt != t:
                continue
            name_at = 0xFFFF
            if name:
                name_at = len(names)
                names += bytes([len(name)]) + name
            refs += struct.pack(">hHBB", rid, name_at, 0, offset >> 16) + struct.pack(">HI", offset & 0xFFFF, 0)
    map_body = type_list + refs
    map_len = 28 + len(map_body) + len(names)
    header = struct.pack(">IIII", 256, 256 + len(data), len(data), map_len)
    resource_map = header + b"\0" * 6 + b"\0\0" + struct.pack(">HH", 28, 28 + len(map_body)) + map_body + names
    return header + b"\0" * (256 - 16) + data + resource_map


def macbinary(name, file_type, data, rsrc):
    header = bytearray(128)
    header[1] = len(name)
    header[2:2 + len(name)] = name
    header[65:73] = file_type + b"tst1"
    header[83:91] = struct.pack(">II", len(data), len(rsrc))
    header[122], header[123] = 129, 129
    header[124:126] = struct.pack(">H", binascii.crc_hqx(bytes(header[:124]), 0))

    def padded(b):
        return b + b"\0" * (-len(b) % 128)
    return bytes(header) + padded(data) + padded(rsrc)


def apple_double(rsrc):
    entries = [(9, b"PICTtst2" + b"\0" * 24), (2, rsrc)]
    out = struct.pack(">II", 0x00051607, 0x00020000) + b"\0" * 16 + struct.pack(">H", len(entries))
    at = 26 + 12 * len(entries)
    for entry_id, body in entries:
        out += struct.pack(">III", entry_id, at, len(body))
        at += len(body)
    return out + b"".join(body for _, body in entries)


@pytest.fixture
def pictures(sample_bytes):
    """Two pictures: the sample without its header, and a red oval."""
    oval = (struct.pack(">H4h", 0, 0, 0, 50, 80) + bytes.fromhex("001102ff0c00ffff ffff") + b"\0" * 20
            + bytes.fromhex("001a ffff 0000 0000 0051 0005 0005 002d 004b 00ff"))
    return [sample_bytes[PREFIX:], oval]


@pytest.mark.parametrize("kind", ["resource fork", "MacBinary", "AppleDouble"])
def test_each_pict_resource_opens_as_its_picture_alone(kind, pictures, tmp_path):
    rsrc = fork([(b"PICT", 128, b"Caf\x8e", pictures[0]), (b"STR ", 5, b"", b"\x02hi"),
                 (b"PICT", -3, b"", pictures[1])])
    path = tmp_path / {"resource fork": "x.rsrc", "MacBinary": "x.bin", "AppleDouble": "._x"}[kind]
    path.write_bytes({"resource fork": rsrc, "MacBinary": macbinary(b"x", b"APPL", b"", rsrc),
                      "AppleDouble": apple_double(rsrc)}[kind])
    found = pictfilter.resources(path)
    assert [(r.type, r.id, r.name, r.container) for r in found] == [
        ("PICT", 128, "Caf\u00e9", kind), ("PICT", -3, "", kind)]
    assert [r.id for r in pictfilter.resources(path, types=None)] == [128, -3, 5]
    data = path.read_bytes()
    for resource, alone in zip(found, pictures):
        assert data[resource.offset:resource.offset + resource.length] == alone
        page = resource.open().render()
        expected = pictfilter.open(b"\0" * PREFIX + alone).render()
        assert page.size == expected.size
        assert page.tobytes() == expected.tobytes()
    with pytest.raises(pictfilter.NotPictureError):
        pictfilter.resources(path, types="STR ")[0].open()


def test_files_that_are_no_containers_have_no_resources(sample_bytes, tmp_path):
    picture = tmp_path / "a.pict"
    picture.write_bytes(sample_bytes)
    binary = tmp_path / "a.bin"  # a MacBinary file whose data fork is a picture
    binary.write_bytes(macbinary(b"a", b"PICT", sample_bytes, fork([(b"PICT", 1, b"", sample_bytes[PREFIX:])])))
    notes = tmp_path / "notes.txt"
    notes.write_bytes(b"x" * 300)
    for path in (picture, binary, notes):
        assert pictfilter.resources(path) == []
    with pytest.raises(pictfilter.Error):
        pictfilter.resources(tmp_path / "absent")


def test_a_malformed_map_is_an_error_naming_the_file_with_what_it_still_places(pictures, tmp_path):
    rsrc = bytearray(fork([(b"PICT", 1, b"", pictures[1]), (b"PICT", 2, b"", pictures[1])]))
    map_at = struct.unpack(">I", rsrc[4:8])[0]
    rsrc[map_at + 28:map_at + 30] = struct.pack(">H", 0x0FFF)  # 4096 types
    path = tmp_path / "bad.rsrc"
    path.write_bytes(bytes(rsrc))
    with pytest.raises(pictfilter.Error) as caught:
        pictfilter.resources(path)
    assert str(caught.value).startswith(str(path) + ": the resource map is malformed: the type list counts 4096")
    assert [r.id for r in caught.value.resources] == [1, 2]
    assert caught.value.resources[1].open().size == (80, 50)


def test_pictconv_info_json_lists_a_containers_resources_as_valid_json(pictconv, pictures, tmp_path):
    import json
    import subprocess
    path = tmp_path / "x.bin"
    path.write_bytes(macbinary(b"x", b"APPL", b"", fork([(b"PICT", 7, b"One", pictures[1]),
                                                          (b"snd ", 1, b"", b"\0" * 10)])))
    done = subprocess.run([str(pictconv), "info", "--json", str(path)], capture_output=True, check=True)
    [report] = json.loads(done.stdout)
    assert report["container"] == "MacBinary" and report["error"] is None
    assert [(r["type"], r["id"], r["name"], r["bytes"]) for r in report["resources"]] == [
        ("PICT", 7, "One", len(pictures[1])), ("snd ", 1, "", 10)]
    assert report["resources"][0]["picture"]["frame"] == {"left": 0, "top": 0, "right": 80, "bottom": 50}
    assert report["resources"][1]["picture"] is None
