// Whether a mesh's latest exchange of undo lists kept the links the consistency check reads.
#pragma once

class CvMMeshObj;

// Whether the latest CvMMeshObj::ExchangeUndo was this mesh's and changed
// none of the links the consistency check reads: no element made, deleted,
// returned or taken out, and no backed-up pair whose links differ. The
// mesh's links are then the ones it had before the exchange, as whole as
// they were. Asked right after the exchange: the next exchange of any mesh,
// or a commit of this one, answers for itself.
bool CvMExchangeKeptLinks(const CvMMeshObj* mesh);
