// Placeholder until the standard security handler lands: encrypted documents accept no password.
#include "vintrel/reader/PDFDocument.h"

namespace vintrel {

void TPDFDocument::ReadEncryption()
{
    FEncryptionRead = true;
}

int TPDFDocument::EncryptionState()
{
    return Trailer != nullptr && Trailer->IndexOfKey("Encrypt") >= 0 ? 2 : 0;
}

bool TPDFDocument::AcceptPassword(std::string_view)
{
    return false;
}

void TPDFDocument::DecryptObject(TPDFIndObj*) {}

void TPDFDocument::DecryptAll() {}

bool TPDFDocument::RemoveEncryption()
{
    return false;
}

} // namespace vintrel
