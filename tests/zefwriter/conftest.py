"""Writer tests need a key derivation; a stand-in serves them (and only them) while the real one
is not in the package."""
import hashlib
import importlib.util
import types

import pytest
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def _stand_in():
    def derive_key(password, salt=None):
        seed = password.encode('utf-16-le') + (salt or b'')
        return hashlib.sha1(seed).digest()[:16], hashlib.md5(seed).digest()

    def aes_cbc_encrypt(key, iv, data):
        encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
        return encryptor.update(data) + encryptor.finalize()

    module = types.ModuleType('zefwriter.crypto')
    module.derive_key, module.aes_cbc_encrypt = derive_key, aes_cbc_encrypt
    return module


@pytest.fixture(autouse=True)
def key_derivation(monkeypatch):
    if importlib.util.find_spec('zefwriter.crypto') is not None:
        yield
        return
    import sys
    import zefwriter
    from zefwriter import archive
    stand_in = _stand_in()
    monkeypatch.setitem(sys.modules, 'zefwriter.crypto', stand_in)
    monkeypatch.setattr(zefwriter, 'crypto', stand_in, raising=False)
    archive.derive.cache_clear()
    yield
    archive.derive.cache_clear()
