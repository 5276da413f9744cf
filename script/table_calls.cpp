// The sql_create call: making a table from a description, or widening one.
#include "script/table_calls.h"

#include <vector>

#include "script/request.h"
#include "store/database_registry.h"
#include "store/table_description.h"
#include "store/value_access.h"
#include "text/codepage.h"

namespace vistrel::script {

namespace {

std::vector<mkfile::Property> wantedColumns(const std::string& description) {
  try {
    return store::parseTableDescription(description);
  } catch (const store::DescriptionError& e) {
    // A malformed description becomes a RequestError, its message prefixed with "member ", so the
    // caller answers it like any other bad member.
    throw RequestError(std::string("member ") + e.what());
  }
}

// The wanted columns the table lacks. Throws RequestError when a wanted
// column is there with another type.
std::vector<mkfile::Property> missingColumns(const mkfile::View& view, const std::string& table,
                                             const std::vector<mkfile::Property>& wanted) {
  std::vector<mkfile::Property> missing;
  for (const mkfile::Property& column : wanted) {
    char type = store::propertyType(view, column.name);
    // A type of 0 means the table has no such column.
    if (type == 0)
      missing.push_back(column);
    else if (type != column.type)
      throw RequestError("column \"" + column.name + "\" of table \"" + table + "\" is " + std::string(1, type) +
                         ", not " + std::string(1, column.type) + ": a column's type never changes");
  }
  return missing;
}

}  // namespace

std::string sqlCreate(const Json::Value& request, const ScriptContext& context) {
  std::string table = memberText(request, "from");
  // The description is parsed before the name is checked, so a bad description is reported even
  // when "from" is also wrong.
  std::vector<mkfile::Property> wanted = wantedColumns(memberText(request, "description"));
  if (table.find('.') == std::string::npos) throw RequestError("member \"from\" must be NS.TABLE");
  mkfile::Storage* database = nullptr;
  // The namespace, the text before the first dot, serves only the error message below.
  std::string ns = table.substr(0, table.find('.'));
  if (!context.registry.resolveTableName(table, database))
    throw RequestError("no datafile is open under the namespace \"" + ns + "\"");
  if (!store::isPlainName(table))
    throw RequestError("the table name \"" + table + "\" must be letters, digits and \"_\"");

  int index = store::viewIndex(*database, table, context.codePage);
  if (index < 0) {
    // A table the database lacks is made with all wanted columns at once.
    database->getAs(table + "[" + store::formatTableDescription(wanted) + "]");
    return std::string(answer::kAccepted);
  }
  // Existing columns keep their place, spelling and values; the new ones follow.
  std::string name = database->viewName(index);
  mkfile::View view = database->view(name);
  // missingColumns throws on a type clash before getAs runs, so a refused description leaves the
  // table as it was.
  std::vector<mkfile::Property> missing = missingColumns(view, table, wanted);
  // A description the table already covers, even one naming fewer columns, changes nothing:
  // columns are never dropped.
  if (missing.empty()) return std::string(answer::kAccepted);
  std::string existing = view.description();
  // The new columns are appended to the stored description under the stored name; an empty
  // description takes no leading comma.
  database->getAs(name + "[" + existing + (existing.empty() ? "" : ",") + store::formatTableDescription(missing) + "]");
  return std::string(answer::kAccepted);
}

}  // namespace vistrel::script
