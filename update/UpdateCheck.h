#pragma once

// The update checker: a version document fetched from the maker's endpoint (or a file
// named by OSKELUND_VERSION_URL) on a worker thread, at most once per interval unless
// forced; its answer kept in update_check.json and handed to the editor on the
// message thread.
//
//   VersionDocument.h  the document reader (parseVersionJson)
//   VersionNumber.h    version texts and their comparison (parseVersion, isNewerVersion)
//   VersionEndpoint.h  the address, the interval and the fetch
//   UpdateCache.h      update_check.json (Cache, loadCache, saveCache, cacheLock)
//   UpdateChecker.h    the checker and its worker thread
//   RetiredThreads.h   what happens to workers the checkers let go of

#include "update/RetiredThreads.h"
#include "update/UpdateCache.h"
#include "update/UpdateChecker.h"
#include "update/VersionDocument.h"
#include "update/VersionEndpoint.h"
#include "update/VersionNumber.h"
