#pragma once
// Chemical Markup Language molecules and reactions as host nodes. The node answers the molecule
// or reaction class tag and carries what the element holds as node properties:
//
// molecule: its attributes; "AtomCount" and "BondCount"; one property per atom attribute
//   ("atom/id", "atom/elementType", "atom/x3" ...) and per bond attribute ("bond/atomRefs2",
//   "bond/order" ...) with one value per atom or bond in document order (empty text where an atom
//   lacks the attribute), atom properties ("atom/<dictRef>") and bond stereo ("bond/bondStereo")
//   the same way; "name" with one value per <name>; "formula" per <formula> (its concise form,
//   else its inline form, else its text); "identifier/<convention>" per <identifier>; and each
//   <scalar>, <array> or <property> (directly or inside <list> or <propertyList>) under its
//   dictRef without prefix (else its title), typed by its dataType.
// reaction: its attributes; "ReactantCount", "ProductCount", "SpectatorCount"; and one child
//   molecule node per molecule of its reactant, product and spectator lists, each with a "Role"
//   property (reactant, product, spectator) and, where given, the reactant's "amount".

#include "quorl/node.h"
#include "quorl/xml_element.h"

namespace quorl::chemistry {

Ptr<CBaseNode> moleculeNode(const XMLElement& molecule);
Ptr<CBaseNode> reactionNode(const XMLElement& reaction);

}  // namespace quorl::chemistry
