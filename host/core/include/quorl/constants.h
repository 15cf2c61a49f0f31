/*
 * Holds shared names as compile-time text, inline so that all source files including it use one
 * definition; code matches on the text, not the identifier, so editing a literal changes what is
 * looked up.
 */
#pragma once
// Names of host-defined parameters, properties and class tags.

namespace quorl {

inline constexpr char16_t KVR_Source[] = u"Source";
inline constexpr char16_t KVR_Maximum[] = u"Maximum";
inline constexpr char16_t KVR_JobId[] = u"JobId";
inline constexpr char16_t KVR_Append[] = u"Append";
inline constexpr char16_t KVR_ComponentCheckpoint[] = u"ComponentCheckpoint";
inline constexpr char16_t KVR_ComponentGUID[] = u"ComponentGUID";
// The text lacks the identifier's ClassName ending, so neither can be derived from the other.
inline constexpr char16_t KVR_ComponentTransportClassName[] = u"ComponentTransport";
inline constexpr char16_t KVR_DefaultCacheCategory[] = u"Default";
inline constexpr char16_t KVR_CheckpointCacheCategory[] = u"Checkpoints";
inline constexpr char16_t KVR_ReaderExtensionMap[] = u"ReaderExtensionMap";
inline constexpr char16_t KVR_PasswordType[] = u"Password";
inline constexpr char16_t KVR_ObscuredPasswordText[] = u"********";
// Differs from the mask above, so a comparison with one does not recognise the other.
inline constexpr char16_t KVR_QuorlScriptObscuredPasswordText[] = u"$$PASSWORD$$";
inline constexpr char16_t KVR_FunctionNameOnInitialize[] = u"onInitialize";
inline constexpr char16_t KVR_FunctionNameOnProcess[] = u"onProcess";
inline constexpr char16_t KVR_FunctionNameOnFinalize[] = u"onFinalize";
// Narrow, unlike the names above, because ClassTag takes a const char* and compares it
// case-sensitively; a node's type is a WString, so matching it against this needs a conversion.
inline constexpr char KVR_iMoleculeClassTag[] = "Dravelin.Molecule";
inline constexpr char KVR_iReactionClassTag[] = "Dravelin.Reaction";

}  // namespace quorl
