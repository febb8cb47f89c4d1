"""The archive comment and service data as the reader unpacks them into memory, under Wine.

archive_host.exe --comment reads the comment right after recognition ("comment ok=B text=HEX")
and then every header from the first block on; --service-data unpacks each service block as it is
read ("data ok=B bytes=HEX"). Archives come from the test-side writer.
"""
import pytest

from conftest import CODE_PAGE_ENV
from zefwriter import Archive, blocks as b
from zefwriter.lz29 import encode
from zefwriter.reference_reader import read_blocks

PASSWORD = 'pw'
SCRIPT = 'Title=Demo\r\nText\r\n{\r\nWelcome, déjà vu\r\n}\r\n'
LONG_SCRIPT = ('Setup=setup.exe\r\n' * 200).encode('cp1252')



class Read:
    def __init__(self, lines):
        self.lines = lines
        self.errors = [line for line in lines if line.startswith('error: ')]
        self.exit = int(lines[-1].split('=')[1])
        self.kinds = [line.split(' ', 1)[0] for line in lines
                      if line.split(' ', 1)[0] in ('entry', 'service', 'end')]
        self.comment = None
        self.data = []
        self.errors_before_listing = []
        self.first_start = None
        for line in lines:
            if self.comment is None and line.startswith('error: '):
                self.errors_before_listing.append(line)
            fields = dict(item.split('=', 1) for item in line.split(' ')[1:] if '=' in item)
            if self.first_start is None and line.split(' ', 1)[0] in ('entry', 'service'):
                self.first_start = int(fields['start'])
            if line.startswith('comment '):
                self.comment = (fields['ok'] == '1', _bytes(fields['text']))
            elif line.startswith('data '):
                self.data.append((fields['ok'] == '1', _bytes(fields['bytes'])))


def _bytes(hex_text):
    return b'' if hex_text == '-' else bytes.fromhex(hex_text)


def with_comment(**kw):
    text = kw.pop('text', SCRIPT)
    return Archive(**{k: kw.pop(k) for k in ('password', 'encrypted_headers') if k in kw}) \
        .comment(text, **kw).file('a.txt', b'a').build()


def stored_cmt(data, **kw):
    return Archive().service('CMT', data, **kw).file('a.txt', b'a').build()


# (archive, expected ok, expected text, exit code, logged errors)
COMMENT_ROWS = {
    'ansi': (lambda: with_comment(), True, SCRIPT.encode('cp1252'), 0, []),
    'utf16': (lambda: with_comment(wide=True), True, SCRIPT.encode('cp1252'), 0, []),
    # An odd last byte is dropped; a NUL character ends the text.
    'utf16_odd_byte': (lambda: stored_cmt(b'A\0B\0C\0D', sub_flags=b.WIDE_TEXT),
                       True, b'ABC', 0, []),
    'utf16_nul_inside': (lambda: stored_cmt('AB\0CD'.encode('utf-16-le'), sub_flags=b.WIDE_TEXT),
                         True, b'AB', 0, []),
    'utf16_single_byte': (lambda: stored_cmt(b'A', sub_flags=b.WIDE_TEXT), False, b'', 0, []),
    'compressed': (lambda: with_comment(text=LONG_SCRIPT, packed=encode(LONG_SCRIPT)),
                   True, LONG_SCRIPT, 0, []),
    'compressed_utf16': (lambda: with_comment(wide=True,
                                              packed=encode(SCRIPT.encode('utf-16-le'))),
                         True, SCRIPT.encode('cp1252'), 0, []),
    'encrypted_headers_give_the_password': (
        lambda: with_comment(password=PASSWORD, encrypted_headers=True, encrypt=True),
        True, SCRIPT.encode('cp1252'), 0, []),
    # Without encrypted headers the reader holds no password: no text, no line, no code.
    'encrypted_without_password': (lambda: with_comment(password=PASSWORD, encrypt=True),
                                   False, b'', 0, []),
    'damaged_header_is_not_found': (lambda: with_comment(check=0x1234), False, b'', 1,
                                    ['error: The file "CMT- ???" header is corrupt']),
    'wrong_crc': (lambda: with_comment(data_crc=0x12345678), False, b'', 3, []),
    'stored_shorter_than_its_size': (
        lambda: stored_cmt(b'Title=T', unpacked_size=20, data_crc=b.crc32(b'Title=T')),
        False, b'', 3, []),
    'unknown_method': (lambda: with_comment(method=0x36), False, b'', 0, []),
    'unknown_version': (lambda: with_comment(version=30), False, b'', 0, []),
    # Version 20 with a compressed method passes the method test, decodes nothing, fails the CRC.
    'old_version_compressed': (lambda: with_comment(method=0x33, version=20), False, b'', 3, []),
    'empty_block': (lambda: stored_cmt(b''), False, b'', 0, []),
    'embedded_in_main_header': (
        lambda: Archive().comment('Title=T', embedded=True).file('a.txt', b'a').build(),
        False, b'', 0, []),
    'none': (lambda: Archive().file('a.txt', b'a').build(), False, b'', 0, []),
    'only_after_an_entry': (
        lambda: Archive().file('a.txt', b'a').comment('Title=T', in_place=True).build(),
        False, b'', 0, []),
}


@pytest.mark.parametrize('name', list(COMMENT_ROWS))
def test_comment(host, name):
    make, ok, text, code, errors = COMMENT_ROWS[name]
    args = ['--comment'] + (['--password=' + PASSWORD] if 'encrypted_headers' in name else [])
    data = make()
    result = host(data, *args)
    assert result.comment == (ok, text), result.lines
    assert result.exit == code, result.lines
    # Recognition and the comment log these; the listing after them reads every header again.
    assert result.errors_before_listing == errors, result.lines
    # The reader stands where it stood: the headers are read from the first block on.
    first_block = read_blocks(data, PASSWORD)[1]
    assert result.first_start == first_block.start and result.kinds[-1] == 'end', result.lines


# Every character takes two bytes in code page 932: the text needs 2n bytes and the terminator,
# one more than the 2n stored bytes. In UTF-8 U+0939 takes three, and the lines after the cut
# would be lost.
WIDE_COMMENTS = {
    'cp932': '日本語のセットアップ' * 30,
    'utf-8': 'Title=XT' + '\u0939' * 200 + '\r\nPath=.\\sub\r\nSetup=setup.exe\r\n',
}


@pytest.mark.parametrize('page', list(WIDE_COMMENTS))
def test_wide_comment_in_a_code_page_of_longer_characters(host, page):
    text = WIDE_COMMENTS[page]
    result = host(with_comment(text=text, wide=True), '--comment', env=CODE_PAGE_ENV[page])
    assert result.comment == (True, text.encode(page))
    assert result.exit == 0


# A character that the code page cannot hold exactly comes out as the byte 0x1A (SUB), never as a
# look-alike or as '?', which a name would read as a wildcard: (code page, UTF-16LE text, bytes).
LOST_CHARACTERS = {
    'cp1252': ('Delete=日本.txt\r\nDelete=ｆｏｏ.txt\r\nPath=.\\Café\r\nDelete=report😀.txt'.encode('utf-16-le'),
               b'Delete=\x1a\x1a.txt\r\nDelete=\x1a\x1a\x1a.txt\r\nPath=.\\Caf\xe9\r\nDelete=report\x1a\x1a.txt'),
    'cp932': ('Delete=naïve.txt\r\nPath=.\\日本'.encode('utf-16-le'),
              b'Delete=na\x1ave.txt\r\nPath=.\\' + '日本'.encode('cp932')),
    # UTF-8 holds every character; half a surrogate pair is none.
    'utf-8': ('Delete=naïve😀.txt\r\nText=a'.encode('utf-16-le') + b'\x00\xd8' + 'b'.encode('utf-16-le'),
              'Delete=naïve😀.txt\r\nText=a'.encode('utf-8') + b'\x1ab'),
}


@pytest.mark.parametrize('page', list(LOST_CHARACTERS))
def test_wide_comment_marks_what_the_code_page_cannot_hold(host, page):
    data, text = LOST_CHARACTERS[page]
    result = host(stored_cmt(data, sub_flags=b.WIDE_TEXT), '--comment', env=CODE_PAGE_ENV[page])
    assert result.comment == (True, text)
    assert result.exit == 0


def test_service_data_stored_compressed_encrypted_and_damaged(host):
    payload = bytes(range(256)) * 8
    archive = (Archive(password=PASSWORD, encrypted_headers=True)
               .file('a.txt', b'a')
               .service('ACL', payload)
               .service('ACL', payload, packed=encode(payload))
               .service('STM', payload, encrypt=True, own_data=':s'.encode('utf-16-le'))
               .service('STM', payload, data_crc=0)
               .build())
    result = host(archive, '--service-data', '--password=' + PASSWORD)
    assert result.data == [(True, payload), (True, payload), (True, payload), (False, b'')]
    assert result.exit == 3 and result.errors == []
