/* FFmpeg's Quick Sync code calls MFXVideoUSER_Load, the plug-in loader of the 1.x API, when it is
   asked to load plug-ins (only HEVC does that). The oneVPL dispatcher no longer has plug-ins, so
   this stands in for it and says so; H.264 encoding never calls it. */
#include <mfx/mfxplugin.h>

mfxStatus MFX_CDECL MFXVideoUSER_Load(mfxSession session, const mfxPluginUID *uid, mfxU32 version)
{
    (void)session;
    (void)uid;
    (void)version;
    return MFX_ERR_UNSUPPORTED;
}
