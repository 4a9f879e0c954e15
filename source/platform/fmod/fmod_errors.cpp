/*
 * Turns a result code into a fixed English sentence; the text is a string literal, so the caller
 * must not free it and may keep the pointer for as long as the program runs.
 */
#include "platform/fmod/fmod_common.h"

const char* FMOD_ErrorString(FMOD_RESULT result)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a code that was added without a text.
    switch (result)
    {
    case FMOD_OK:
        return "No errors.";
    case FMOD_ERR_INVALID_PARAM:
        return "An invalid parameter was passed to this function.";
    case FMOD_ERR_INVALID_HANDLE:
        return "The handle does not refer to a live object.";
    case FMOD_ERR_INITIALIZED:
        return "The system is already initialized.";
    case FMOD_ERR_UNINITIALIZED:
        return "The system has not been initialized.";
    case FMOD_ERR_STUDIO_UNINITIALIZED:
        return "The Studio system has not been initialized.";
    case FMOD_ERR_HEADER_MISMATCH:
        return "The caller was built for another version of the sound layer.";
    case FMOD_ERR_FILE_NOTFOUND:
        return "The file could not be found.";
    case FMOD_ERR_FILE_BAD:
        return "The file could not be read.";
    case FMOD_ERR_FORMAT:
        return "The bank file is not a bank description.";
    case FMOD_ERR_EVENT_ALREADY_LOADED:
        return "The bank is already loaded.";
    case FMOD_ERR_EVENT_NOTFOUND:
        return "The requested path was not found in any loaded bank.";
    case FMOD_ERR_MEMORY:
        return "Not enough memory or resources.";
    case FMOD_ERR_STUDIO_NOT_LOADED:
        return "The object is not ready yet (not playing, or its channel group does not exist yet).";
    case FMOD_ERR_DSP_INUSE:
        return "The DSP is already attached to a channel group.";
    case FMOD_ERR_DSP_NOTFOUND:
        return "The DSP is not attached to this channel group.";
    case FMOD_ERR_INTERNAL:
        return "The call was made to fail (ZARN_FMOD_FAIL).";
    }
    // Reached only by a value without a case above, such as an integer cast to the result type;
    // the caller then still gets printable text instead of a null pointer.
    return "Unknown error.";
}
