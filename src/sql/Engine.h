#pragma once

namespace vorn::sql {

// The two database engines the service speaks to.
enum class Engine { SqlServer, SQLite };

}  // namespace vorn::sql
