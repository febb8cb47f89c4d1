"""Writer tests need a key derivation; a stand-in serves until the real one is in the package."""
import hashlib
import sys
import types

try:
    from zefwriter import crypto  # noqa: F401
except ImportError:
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

    def derive_key(password, salt):
        seed = password.encode('utf-16-le') + (salt or b'')
        return hashlib.sha1(seed).digest()[:16], hashlib.md5(seed).digest()

    def encrypt(key, iv, data):
        encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
        return encryptor.update(data) + encryptor.finalize()

    stub = types.ModuleType('zefwriter.crypto')
    stub.derive_key, stub.encrypt = derive_key, encrypt
    sys.modules['zefwriter.crypto'] = stub
    import zefwriter
    zefwriter.crypto = stub
