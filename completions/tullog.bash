# bash completion for tullog: its options, the formats --format takes, and
# directories for -C and the directory operand.
_tullog() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # Where "=" breaks words, "--format=cs" comes as "--format" "=" "cs".
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  case $prev in
    -C)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --format)
      COMPREPLY=($(compgen -W 'csv tsv json' -- "$cur"))
      return
      ;;
  esac
  case $cur in
    --format=*)
      COMPREPLY=($(compgen -W 'csv tsv json' -- "${cur#--format=}"))
      ;;
    -*)
      COMPREPLY=($(compgen -W '-C -n --no-history -H --history --format= -h --help -V --version --verbose' -- "$cur"))
      [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
      ;;
    *)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$cur"))
      ;;
  esac
}
complete -F _tullog tullog
