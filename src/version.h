#pragma once
// Replaced by the version record.
