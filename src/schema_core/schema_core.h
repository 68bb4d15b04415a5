// The schema model as the command adapters see it: a designed schema and
// its JSON text, the rule checker, relations drawn between tables, DDL
// plans and single statements per dialect with a refusal explained, the
// migration from a current schema to a designed one, and the trigger
// recipes with their explorer's statements. No server is reached from here.
#pragma once

#include "schema_core/apply/apply_records.h"
#include "schema_core/apply/existing_tables.h"
#include "schema_core/ddl/ddl_failure.h"
#include "schema_core/ddl/ddl_plan.h"
#include "schema_core/ddl/statements.h"
#include "schema_core/migration/schema_diff.h"
#include "schema_core/model/schema_json.h"
#include "schema_core/relation/relation_draft.h"
#include "schema_core/trigger_recipes/drift.h"
#include "schema_core/trigger_recipes/index_check.h"
#include "schema_core/trigger_recipes/mssql_templates.h"
#include "schema_core/trigger_recipes/recipe.h"
#include "schema_core/trigger_recipes/recipe_catalog.h"
#include "schema_core/trigger_recipes/text_analysis.h"
#include "schema_core/trigger_recipes/trigger_ddl.h"
#include "schema_core/validation/check_rules.h"
