# Sourced by the fetch scripts: the program's folders as it computes them on
# Linux (Qt's generic cache and data locations with the program's folder name).
#   pindo_cache_dir: files that can be fetched again (models)
#   pindo_data_dir:  programs (the upscaling engine)
# A relative XDG variable is ignored, as the XDG rules say.
if [[ "${XDG_CACHE_HOME:-}" == /* ]]; then
    pindo_cache_dir="$XDG_CACHE_HOME/Tolvi-Pindo"
else
    pindo_cache_dir="$HOME/.cache/Tolvi-Pindo"
fi
if [[ "${XDG_DATA_HOME:-}" == /* ]]; then
    pindo_data_dir="$XDG_DATA_HOME/Tolvi-Pindo"
else
    pindo_data_dir="$HOME/.local/share/Tolvi-Pindo"
fi
