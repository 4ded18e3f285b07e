#!/usr/bin/env bash
# Makes the folder in which an end-to-end case runs:
#
#   e2e-inputs.sh CASE_DIR RUN_DIR
#
# RUN_DIR is made afresh and holds a symbolic link to every file of CASE_DIR and, when the
# case has a file "study", to the files it takes from a shared study: the first line of
# "study" names a folder of tests/e2e/studies/, each further line a file of that folder. A
# study file that the case also has is an error, so the two never shadow each other.
set -u
if [ $# -ne 2 ]; then
   echo "usage: e2e-inputs.sh CASE_DIR RUN_DIR" >&2
   exit 2
fi
case_dir=$(cd "$1" && pwd) || exit 2
run_dir=$2
rm -rf "$run_dir"
mkdir -p "$run_dir" || exit 2
for file in "$case_dir"/* "$case_dir"/.[!.]*; do
   [ -e "$file" ] || continue
   ln -s "$file" "$run_dir/$(basename "$file")" || exit 2
done
[ -f "$case_dir/study" ] || exit 0
studies=$(cd "$case_dir/../studies" && pwd) || exit 2
{
   read -r study || { echo "e2e-inputs.sh: $case_dir/study is empty" >&2; exit 2; }
   while read -r name; do
      [ -n "$name" ] || continue
      source="$studies/$study/$name"
      if [ ! -e "$source" ]; then
         echo "e2e-inputs.sh: the study $study has no file $name" >&2
         exit 2
      fi
      if [ -e "$run_dir/$name" ]; then
         echo "e2e-inputs.sh: $case_dir has its own $name, which the study $study gives too" >&2
         exit 2
      fi
      ln -s "$source" "$run_dir/$name" || exit 2
   done
} < "$case_dir/study"
