# fish completion for pagelight-cli

# The image formats, asked of the program itself: the list -f reads.
function __pagelight_cli_formats
    set -l cli (commandline -opc)[1]
    command $cli --formats 2>/dev/null
end

set -l commands inspect info convert extract
complete -c pagelight-cli -f
complete -c pagelight-cli -n "not __fish_seen_subcommand_from $commands" -a inspect -d 'Show how the structure of a PDF file reads'
complete -c pagelight-cli -n "not __fish_seen_subcommand_from $commands" -a info -d 'Print the facts of a PDF file'
complete -c pagelight-cli -n "not __fish_seen_subcommand_from $commands" -a convert -d 'Turn the pages of PDF files into image files'
complete -c pagelight-cli -n "not __fish_seen_subcommand_from $commands" -a extract -d 'Write the chosen pages as a new PDF file'
complete -c pagelight-cli -n "not __fish_seen_subcommand_from $commands" -l formats -d 'List the image formats'
complete -c pagelight-cli -s h -l help -d 'Show the help and exit'
complete -c pagelight-cli -l version -d 'Show the version and exit'

# PDF files as arguments of every command.
complete -c pagelight-cli -n "__fish_seen_subcommand_from $commands" -a '(__fish_complete_suffix .pdf)'

complete -c pagelight-cli -n '__fish_seen_subcommand_from info convert extract' -l password -x -d 'Password of the file'
complete -c pagelight-cli -n '__fish_seen_subcommand_from convert extract' -s p -x -a 'All Odd Even' -d 'Pages'

set -l convert '__fish_seen_subcommand_from convert'
complete -c pagelight-cli -n $convert -s o -x -a '(__fish_complete_directories) -' -d 'Folder of the output folders, - for standard output'
complete -c pagelight-cli -n $convert -s f -x -a '(__pagelight_cli_formats)' -d 'Image format'
complete -c pagelight-cli -n $convert -s r -x -d 'Resolution in dpi'
complete -c pagelight-cli -n $convert -s q -x -d 'JPEG quality'
complete -c pagelight-cli -n $convert -l max-pixels -x -d 'Largest image in pixels'
complete -c pagelight-cli -n $convert -l size -x -d 'Custom image size WxH'
complete -c pagelight-cli -n $convert -l unit -x -a 'percent pixel mm cm inch' -d 'Unit of --size'
complete -c pagelight-cli -n $convert -l scale-to -x -d 'Longer side of every image in pixels'
complete -c pagelight-cli -n $convert -l scale-to-x -x -d 'Width of every image in pixels'
complete -c pagelight-cli -n $convert -l scale-to-y -x -d 'Height of every image in pixels'
complete -c pagelight-cli -n $convert -s j -x -d 'Pages converted at once'
complete -c pagelight-cli -n $convert -l quiet -d 'No progress and no summary'
complete -c pagelight-cli -n $convert -l name -x -d 'Name pattern: {name} {page} {n} {page:03}'
complete -c pagelight-cli -n $convert -l report -r -F -d 'JSON Lines record of the run, - for standard output'
complete -c pagelight-cli -n $convert -l files-from -r -F -d 'File with the names to convert, - for standard input'
complete -c pagelight-cli -n $convert -s 0 -d 'Names in the lists end with NUL'
complete -c pagelight-cli -n $convert -s R -d 'Convert the PDF files below folders'

complete -c pagelight-cli -n '__fish_seen_subcommand_from extract' -s o -r -a '(__fish_complete_suffix .pdf)' -d 'PDF file to write'
